#include "services/url_controller.h"

#include "services/books_server.h"

UrlController::UrlController() : baseUrl(BooksServer::baseUrl()) {}
